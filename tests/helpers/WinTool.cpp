// Stands in for the download tool in the Windows tests. The "torrent" it is given holds one
// command, so a test sees the pipe, the start and the stop work on their own:
//   bytes N      writes N bytes of text, in lines
//   utf8         writes a name in UTF-8, one byte at a time
//   wait         runs until it is ended
//   exit CODE    exits with CODE
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string command;
    long long number = 0;
    if (FILE* script = std::fopen(argv[1], "r")) {
        char word[32] = {};
        if (std::fscanf(script, "%31s %lld", word, &number) >= 1) command = word;
        std::fclose(script);
    }
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    auto write = [&](const std::string& text) {
        DWORD done = 0;
        WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
    };
    if (command == "bytes") {
        long long left = number;
        std::string line(99, 'x');
        line += '\n';
        while (left > 0) {
            std::size_t n = left < 100 ? static_cast<std::size_t>(left) : line.size();
            write(line.substr(0, n));
            left -= static_cast<long long>(n);
        }
        return 0;
    }
    if (command == "utf8") {
        const std::string name = "Name: Fotos \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\x89\n";
        for (char c : name) {
            write(std::string(1, c));
            Sleep(1);
        }
        return 0;
    }
    if (command == "wait") {
        for (;;) Sleep(1000);
    }
    if (command == "exit") return static_cast<int>(number);
    return 2;
}
