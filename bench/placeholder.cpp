// An empty function that takes no arguments, does nothing and returns nothing.
void qsrBenchPlaceholder() {}
