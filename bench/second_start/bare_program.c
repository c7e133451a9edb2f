/* The peer of the second-start benchmark: a static program that does nothing, so that its wall time
 * is the cost of spawning a process and nothing else. */
int main(void) { return 0; }
