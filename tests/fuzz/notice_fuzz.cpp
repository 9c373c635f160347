// The notice reader over a notice file whose bytes are the input.
//
// Every selection an exit makes is read, and a few odd ones with tiny areas. Each area is
// a heap block of exactly its size, so a byte written past it is caught. The results are
// compared with a plain model of the text-mode rules that works on the whole input at once
// (the reader streams through a buffer, so the two share no code).
#include "notice.h"

#include "fuzz_support.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Call {
    std::uint32_t lastLine;
    std::uint32_t first;
    std::uint32_t last;
    std::uint32_t titleSize;
    std::uint32_t textSize;
};

const Call kCalls[] = {
    {8, 2, 4, kNoticeTitleArea, kNoticeTextArea}, // client registered
    {8, 5, 7, kNoticeTitleArea, kNoticeTextArea}, // server registered
    {8, 8, 8, kNoticeTitleArea, kNoticeTextArea}, // update
    {9, 9, 9, kNoticeTitleArea, kNoticeTextArea}, // file system
    {9, 2, 9, 1, 1},                              // every line into areas with room for NUL only
    {12, 2, 12, 7, 20},                           // past the end of a short file, small areas
    {1, 2, 4, kNoticeTitleArea, kNoticeTextArea}, // the title alone
};

// The lines as the text-mode rules give them, each with its line end (an LF) when it had
// one, in pieces of at most kNoticeReadSize - 1 characters.
std::vector<std::string> ModelLines(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!bytes.empty() && bytes.back() == '\x1a') {
        bytes.pop_back(); // the final end-of-file mark
    }
    std::string plain;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            continue; // part of the line end
        }
        plain += bytes[i];
    }
    std::vector<std::string> lines;
    const std::size_t limit = kNoticeReadSize - 1;
    std::size_t at = 0;
    while (at < plain.size()) {
        std::size_t end = plain.find('\n', at);
        end = end == std::string::npos ? plain.size() : end + 1;
        if (end - at > limit) {
            end = at + limit;
        }
        lines.push_back(plain.substr(at, end - at));
        at = end;
    }
    return lines;
}

// A line without its last character: the trimming that every line gets.
std::string Trimmed(const std::vector<std::string>& lines, std::uint32_t number) {
    if (number > lines.size() || lines[number - 1].empty()) {
        return std::string();
    }
    const std::string& line = lines[number - 1];
    return line.substr(0, line.size() - 1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::AbsolutePaths(argc, argv);
    static const char* const kFiles[] = {kNoticeFileName, nullptr};
    fuzz::EnterScratchFolder(kFiles);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::WriteInput(kNoticeFileName, data, size);
    const std::vector<std::string> lines = ModelLines(data, size);

    for (const Call& call : kCalls) {
        auto title = std::make_unique<char[]>(call.titleSize);
        auto text = std::make_unique<char[]>(call.textSize);
        FUZZ_CHECK(ReadNotice(call.lastLine, call.first, call.last, title.get(), call.titleSize,
                              text.get(), call.textSize) == 1);

        // The title is a text: it ends at its first NUL, which may stand inside the line.
        std::string wantTitle = Trimmed(lines, 1).substr(0, call.titleSize - 1);
        wantTitle = wantTitle.substr(0, std::strlen(wantTitle.c_str()));
        FUZZ_CHECK(std::strlen(title.get()) == wantTitle.size());
        FUZZ_CHECK(wantTitle == title.get());

        // Each selected line up to a NUL inside it, then one space; cut to the area.
        std::string wantText;
        for (std::uint32_t number = 2; number <= call.lastLine; ++number) {
            if (number >= call.first && number <= call.last) {
                const std::string line = Trimmed(lines, number);
                wantText += line.substr(0, std::strlen(line.c_str()));
                wantText += ' ';
            }
        }
        wantText = wantText.substr(0, call.textSize - 1);
        FUZZ_CHECK(std::memcmp(text.get(), wantText.c_str(), wantText.size() + 1) == 0);
    }
    return 0;
}
