/* The baseline for the start-up benchmark: a process that starts and exits. */
int main(void) { return 0; }
