#pragma once

#include <QString>

// The manual page platen(1) in roff, built from the option table and the help text, so that the
// manual and `platen --help` never disagree. `platen --help-man` prints it; the build installs it.
namespace ManPage {
QString roff();
}
