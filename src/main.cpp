/*
 * Hands control to run_app, whose result becomes the exit status.
 */
#include "lib/run_app.h"

int main() { return halvex::run_app(); }
