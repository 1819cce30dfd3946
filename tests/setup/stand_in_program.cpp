// Stands in for the installed programs: records its `ai-apps` calls in
// $ZK_STAND_IN_LOG, echoes standard input as a tool server would answer, and
// otherwise stays running until it is ended, as the resident process does.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "ai-apps") {
        if (const char* log = std::getenv("ZK_STAND_IN_LOG")) {
            if (FILE* f = std::fopen(log, "a")) {
                std::fprintf(f, "ai-apps %s\n", argc > 2 ? argv[2] : "");
                std::fclose(f);
            }
        }
        if (std::getenv("ZK_STAND_IN_HANG")) for (;;) pause();
        const char* code = std::getenv("ZK_STAND_IN_EXIT");
        return code ? std::atoi(code) : 0;
    }
    if (first == "--version") {
        std::puts("zentaruko 1.0.1");
        return 0;
    }
    if (first == "mcp") {
        std::string line;
        while (std::getline(std::cin, line)) std::cout << "answer " << line << std::endl;
        return 0;
    }
    if (first == "stubborn") {
        signal(SIGTERM, SIG_IGN);
        if (const char* log = std::getenv("ZK_STAND_IN_LOG")) {
            if (FILE* f = std::fopen(log, "a")) {
                std::fputs("ignoring SIGTERM\n", f);
                std::fclose(f);
            }
        }
    }
    for (;;) pause();
}
