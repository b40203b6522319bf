#pragma once

namespace halvex {

// Starts the application and runs it until its windows are gone; returns the exit code.
int run_app();

}  // namespace halvex
