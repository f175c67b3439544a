// `tracker_tool ARGS` runs `bookar tracker ARGS`.
#include <string>
#include <vector>

#include "app/tracker_cli.h"

int main(int argc, char** argv) { return bookar::RunTrackerCommand(std::vector<std::string>(argv + 1, argv + argc)); }
