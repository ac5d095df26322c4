/*
 * Builds a Windows command line by quoting each argument and joining them with single spaces.
 */
#include "tool/CommandLine.h"

namespace quarvel {

// An empty argument becomes a pair of quotes, or it would vanish when split.
std::u16string QuoteWindowsArgument(const std::u16string& argument, bool alwaysQuote) {
    bool quote =
        alwaysQuote || argument.empty() || argument.find_first_of(u" \t\"") != std::u16string::npos;
    if (!quote) return argument;
    std::u16string out = u"\"";
    std::size_t backslashes = 0;
    for (char16_t c : argument) {
        if (c == u'\\') {
            // Held back until the next character shows whether they need doubling: a\b c keeps its
            // one backslash, while in a\"b it becomes three before the quote.
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            // Backslashes before a quote are doubled, and the quote itself escaped.
            out.append(backslashes * 2 + 1, u'\\');
        } else {
            out.append(backslashes, u'\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    // Backslashes before the closing quote are doubled too.
    out.append(backslashes * 2, u'\\');
    out.push_back(u'"');
    return out;
}

std::u16string JoinWindowsCommandLine(const std::vector<std::u16string>& arguments) {
    std::u16string line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) line.push_back(u' ');
        line += QuoteWindowsArgument(arguments[i], i < 2);
    }
    return line;
}

}  // namespace quarvel
