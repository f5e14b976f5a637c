// Prints the window list of Panesight for manual checks:
//   panesight_dump [1|3] [--lines]
// With --lines each record is printed on a line of its own.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "panesight.h"

int main(int argc, char** argv) {
    int mode = 1;
    bool lines = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--lines") == 0)
            lines = true;
        else
            mode = std::atoi(argv[i]);
    }
    const char* text = getWndInfos(mode);
    if (!text) {
        std::fprintf(stderr, "getWndInfos returned no text\n");
        return 1;
    }
    std::string s = text;
    FreeMemory(const_cast<char*>(text));
    if (lines) {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            out += s[i];
            if (s[i] == '}' && i + 1 < s.size() && s[i + 1] == ',' && i + 2 < s.size() && s[i + 2] == '{') {
                out += ",\n";
                ++i;
            }
        }
        s = out;
    }
    std::printf("%s\n", s.c_str());
    return 0;
}
