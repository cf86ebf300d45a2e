#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    bool stdio = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stdio") == 0) stdio = true;
    }
    if (!stdio) {
        std::fputs("Tolm Language Server requires --stdio flag\n", stderr);
        return 1;
    }
    return 0;
}
