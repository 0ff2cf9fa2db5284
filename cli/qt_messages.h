#pragma once
// What Qt says on its own in a keltavo-cli run. Scripts read the command's lines on standard
// output and its errors on standard error; Qt's notes about its platform, fonts and runtime
// folder are neither, while its errors still are.

namespace cli {

// From here on Qt's warnings reach standard error only when they are errors of this run.
void FilterQtMessages();

}  // namespace cli
