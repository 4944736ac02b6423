// Compiled with one engine layer's include root and one header: the build's
// layering check. A layer may include its own and lower layers' headers only.
#include PROBE_HEADER

int main() { return 0; }
