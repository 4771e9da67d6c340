// Resolution of DOS paths to host paths, one component at a time.
#include "platform/dos_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ascii.h"
#include "platform/dir_index.h"

namespace tolbek {

namespace {

// lstat looks at the entry itself, so a broken link exists and a link to a file is not regular.
// regular and look are written only on success, which lets callers set their defaults beforehand.
bool exists(const std::string& path, bool* regular = nullptr, struct stat* look = nullptr) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (regular != nullptr) *regular = S_ISREG(st.st_mode);
  if (look != nullptr) *look = st;
  return true;
}

}  // namespace

bool hasControlByte(std::string_view text) {
  for (char c : text) {
    // Without the cast, bytes from 128 up would be negative where char is signed and would count
    // as control bytes.
    if (static_cast<unsigned char>(c) < 32) return true;
  }
  return false;
}

// Scans back to the last separator but never into the drive: "C:TEXT" gives "C:" and "TEXT", and a
// bare name gives an empty dir. Both parts are views into dosPath and live no longer than its
// text.
DosPathSplit splitDosPath(std::string_view dosPath) {
  std::size_t cut = 0;
  if (dosPath.size() >= 2 && isLetter(dosPath[0]) && dosPath[1] == ':') cut = 2;
  for (std::size_t i = dosPath.size(); i > cut; --i) {
    if (isDosSeparator(dosPath[i - 1])) {
      cut = i;
      break;
    }
  }
  return {dosPath.substr(0, cut), dosPath.substr(cut)};
}

bool findEntryIgnoringCase(const std::string& dir, std::string_view name, std::string& found,
                           DirCache* cache) {
  // opendir fails on an empty path, so the working directory needs a name.
  const char* path = dir.empty() ? "." : dir.c_str();
  if (cache != nullptr) {
    // An index settles the question, a miss included. Without one the directory is read below.
    if (std::shared_ptr<const DirIndex> index = cache->indexAt(path)) {
      std::size_t i = index->find(name);
      if (i == DirIndex::npos) return false;
      found.assign(index->name(i));
      return true;
    }
  }
  DIR* d = ::opendir(path);
  if (d == nullptr) return false;
  bool any = false;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view entry(e->d_name);
    if (!equalIgnoringCase(entry, name)) continue;
    // readdir gives no useful order, so the whole directory is read and the smallest match kept.
    // It is copied because the next readdir may overwrite the entry.
    if (!any || entry < std::string_view(found)) {
      found.assign(entry);
      any = true;
    }
  }
  ::closedir(d);
  return any;
}

namespace {

// Resolves every component of dosPath in turn; complete is false when one
// matched nothing (it and those below it stay as written).
void walkDosPath(std::string_view dosPath, std::string& hostPath, DirCache* cache, bool& complete,
                 bool* regular, struct stat* look) {
  complete = true;
  std::string_view rest = dosPath;
  // "C:X" and "C:\X" both become "/X": the drive supplies the slash and the separators after it
  // are dropped.
  if (rest.size() >= 2 && isLetter(rest[0]) && rest[1] == ':') {
    hostPath.push_back('/');
    rest.remove_prefix(2);
  } else if (!rest.empty() && isDosSeparator(rest[0])) {
    hostPath.push_back('/');
  }
  while (!rest.empty() && isDosSeparator(rest[0])) rest.remove_prefix(1);
  // The attempt below appends the whole rest, and a failed one is cut back to this length before
  // the walk by components.
  std::size_t rootLength = hostPath.size();
  bool trailingSeparator = !rest.empty() && isDosSeparator(rest.back());

  // Most paths exist exactly as written: one lookup settles all components.
  for (char c : rest) hostPath.push_back(isDosSeparator(c) ? '/' : c);
  if (rest.empty() || exists(hostPath, regular, look)) return;
  hostPath.resize(rootLength);

  bool missing = false;  // once a component matches nothing, none below can
  std::string found;
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !isDosSeparator(rest[end])) ++end;
    std::string_view component = rest.substr(0, end);
    rest.remove_prefix(end);
    while (!rest.empty() && isDosSeparator(rest[0])) rest.remove_prefix(1);

    std::size_t dirLength = hostPath.size();
    hostPath.append(component);
    // With "files/text" on the host, "FILES\TEXT\NEW.TXT" grows to "files/", then "files/text/",
    // and ends as "files/text/NEW.TXT" with complete false. Once something is missing, the
    // remaining components are appended without touching the disk.
    if (!missing && component != "." && component != ".." && !exists(hostPath)) {
      std::string dir = hostPath.substr(0, dirLength);
      if (findEntryIgnoringCase(dir, component, found, cache)) {
        hostPath.resize(dirLength);
        hostPath.append(found);
      } else {
        missing = true;
      }
    }
    // A run of separators shrinks to one slash here, and a final separator is put back.
    if (!rest.empty() || trailingSeparator) hostPath.push_back('/');
  }
  complete = !missing;
}

}  // namespace

bool resolveDosPath(std::string_view dosPath, std::string& hostPath, DirCache* cache) {
  bool regular;
  return resolveDosPath(dosPath, hostPath, cache, regular);
}

bool resolveDosPath(std::string_view dosPath, std::string& hostPath, DirCache* cache,
                    bool& regular) {
  return resolveDosPath(dosPath, hostPath, cache, regular, nullptr);
}

bool resolveDosPath(std::string_view dosPath, std::string& hostPath, DirCache* cache, bool& regular,
                    struct stat* look) {
  // Both results are reset before the first return, so a refused path leaves hostPath empty and
  // regular false.
  hostPath.clear();
  regular = false;
  if (hasControlByte(dosPath)) return false;
  bool complete;
  if (cache == nullptr) {
    walkDosPath(dosPath, hostPath, nullptr, complete, &regular, look);
    return true;
  }
  // The directory part (an area prefix, mostly) is resolved once while the
  // cache lives; only the last component is looked up every time.
  DosPathSplit split = splitDosPath(dosPath);
  // This stays true for a kept prefix, because only completely resolved ones are kept.
  complete = true;
  bool own = false;
  if (!split.dir.empty()) {
    if (const std::string* kept = cache->keptPrefix(split.dir, &own)) {
      hostPath.assign(*kept);
    } else {
      walkDosPath(split.dir, hostPath, cache, complete, nullptr, nullptr);
      // A prefix with a missing component is not kept, so a directory created later is found by
      // the next call.
      if (complete) cache->keepPrefix(split.dir, hostPath);
    }
  }
  std::string_view last = split.last;
  if (last.empty()) return true;
  // The directory part ends in a slash or is empty, so the last component can be appended
  // directly.
  std::size_t dirLength = hostPath.size();
  hostPath.append(last);
  // The lookup stands last in the chain: when own is set or the directory is missing, the name is
  // taken as written, and regular stays false.
  if (own || !complete || last == "." || last == ".." || exists(hostPath, &regular, look)) {
    return true;
  }
  std::string found;
  // A miss is still a success: the name stays as written, ready for a file to be created. A
  // replaced name is not looked at again, so regular stays false for it.
  if (findEntryIgnoringCase(hostPath.substr(0, dirLength), last, found, cache)) {
    hostPath.resize(dirLength);
    hostPath.append(found);
  }
  return true;
}

}  // namespace tolbek
