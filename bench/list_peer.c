/* The peer of a whole-area listing: reads a directory and looks at every
 * entry once with fstatat, as the least any listing of it must do. With -n
 * it only reads the names. Prints the number of entries it looked at. */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

int main(int argc, char** argv) {
  int statEach = !(argc > 2 && strcmp(argv[2], "-n") == 0);
  if (argc < 2) {
    fprintf(stderr, "usage: list_peer DIR [-n]\n");
    return 2;
  }
  DIR* d = opendir(argv[1]);
  if (d == NULL) {
    perror(argv[1]);
    return 1;
  }
  long count = 0;
  unsigned long long bytes = 0;
  struct dirent* e;
  while ((e = readdir(d)) != NULL) {
    if (e->d_name[0] == '.') continue;
    if (statEach) {
      struct stat st;
      if (fstatat(dirfd(d), e->d_name, &st, 0) != 0) continue;
      bytes += (unsigned long long)st.st_size;
    }
    ++count;
  }
  closedir(d);
  printf("%ld %llu\n", count, bytes);
  return 0;
}
