#pragma once

// The `platen` binary as a warm worker of a supervisor (`platen serve`, `platen worker`): it keeps its
// application object and engine, reads one job at a time from standard input (a WorkerFrame of JSON:
// the conversion's arguments, its folder, its network policy), converts it as one call of the command
// would, with its messages going to a file of the job's folder, and answers on standard output with
// the exit code and the outcome line. It ends at the end of its input, or with its supervisor.
namespace WorkerMode {

// The word that starts this mode: `platen _worker`. Not for people; no options.
const char* const word = "_worker";

int run();

}
