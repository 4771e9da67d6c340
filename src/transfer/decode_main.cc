// tolbek-decode: the receiving station's decoder (being built).
int main() { return 2; }
