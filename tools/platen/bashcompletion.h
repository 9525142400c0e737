#pragma once

#include <QString>

// A bash completion script for the command words, the options each one takes and the option values
// that form a fixed set, built from the option table and the help text. `platen --help-bash-completion`
// prints it; the build installs it for bash-completion to load.
namespace BashCompletion {
QString script();
}
