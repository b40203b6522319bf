#pragma once
// `thread_run`: checks a run's arguments, registers it and starts the engine it names. Everything
// after a successful start reaches the front end as "thread://event" events.
#include "cli/environment.h"
#include "framework/core/result.h"
#include "thread/run_args.h"
#include "thread/thread_event.h"

namespace halvex::thread {

// Answers the sentence of the first failed check or launch (nothing is left registered then).
// `env` is where the `claude` program is looked up.
Result<void> start_thread_run(const RunHost& host, const ThreadRunArgs& args, const cli::Environment& env);

}  // namespace halvex::thread
