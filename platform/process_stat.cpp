#include "platform/process_stat.h"

#include <fstream>
#include <sstream>
#include <string>

std::optional<ProcessStat> readProcessStat(long pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::stringstream content;
    content << file.rdbuf();
    const std::string line = content.str();
    // The command name (field 2) is in parentheses and may hold blanks and parentheses itself, so
    // the fields after it are counted from the last ")": the state is field 3, the start time 22.
    const std::size_t close = line.rfind(')');
    if (!file || close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(line.substr(close + 1));
    ProcessStat stat;
    std::string skipped;
    if (!(fields >> stat.state)) {
        return std::nullopt;
    }
    for (int number = 4; number < 22 && fields >> skipped; ++number) {
    }
    if (!(fields >> stat.startTicks)) {
        return std::nullopt;
    }
    return stat;
}
