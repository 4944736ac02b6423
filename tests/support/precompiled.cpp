// The program that builds the test programs' precompiled header, which they
// all take from here (they share its flags); it runs nothing.
int main() { return 0; }
