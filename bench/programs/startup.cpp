// An empty program: only the start-up and shut-down of a process.
int main() { return 0; }
