#include "pins/PinNames.h"

#include "pins/PinMap.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

constexpr std::size_t MAX_NAME_LENGTH = 40;
constexpr std::size_t MAX_FILE_SIZE = 64 * 1024;

const std::array<std::string, 26> DEFAULT_NAMES = {
    "",        "nStrobe", "D0",     "D1",     "D2",       "D3",     "D4",    "D5",    "D6",
    "D7",      "nAck",    "Busy",   "PaperOut", "Select", "nAutoFd", "nError", "nInit", "nSelectIn",
    "GND",     "GND",     "GND",    "GND",    "GND",      "GND",    "GND",   "GND",
};

std::string_view Trim(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Why a line cannot name a pin, or empty when it can.
std::string Check(std::string_view line, int& pin, std::string& name)
{
    const std::size_t digits = std::min(line.find_first_not_of("0123456789"), line.size());
    const std::string_view number = line.substr(0, digits);
    if (digits == 0) {
        const std::string_view word = line.substr(0, line.find_first_of(" \t"));
        return std::string("'").append(word).append("' is not a pin number (write PIN NAME, such as: 2 X step)");
    }
    pin = digits > 2 ? 0 : std::stoi(std::string(number));
    if (pin < 1 || pin > PIN_COUNT)
        return "pin " + std::string(number) + " is not on the connector (1-25)";
    if (digits < line.size() && line[digits] != ' ' && line[digits] != '\t')
        return std::string("'").append(line.substr(0, line.find_first_of(" \t"))).append("' is not a pin number");
    name = std::string(Trim(line.substr(digits)));
    if (name.empty())
        return "pin " + std::to_string(pin) + " has no name";
    if (name.size() > MAX_NAME_LENGTH)
        return "the name of pin " + std::to_string(pin) + " is longer than " + std::to_string(MAX_NAME_LENGTH)
               + " characters";
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F)
            return "the name of pin " + std::to_string(pin) + " holds a control character";
    }
    return {};
}

} // namespace

PinNames::PinNames()
    : m_names(DEFAULT_NAMES)
{
}

bool PinNames::IsDefault(int pin) const
{
    return Name(pin) == DefaultName(pin);
}

const std::string& PinNames::DefaultName(int pin)
{
    return DEFAULT_NAMES[static_cast<std::size_t>(pin)];
}

PinNamesParse ParsePinNames(std::string_view text)
{
    PinNamesParse result;
    std::array<int, 26> namedOn{}; // the line that named each pin
    int lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        line = Trim(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        int pin = 0;
        std::string name;
        std::string problem = Check(line, pin, name);
        if (problem.empty() && namedOn[static_cast<std::size_t>(pin)] != 0)
            problem = "pin " + std::to_string(pin) + " is already named on line "
                      + std::to_string(namedOn[static_cast<std::size_t>(pin)]);
        if (!problem.empty()) {
            result.problems.push_back("line " + std::to_string(lineNumber) + ": " + problem);
            continue;
        }
        namedOn[static_cast<std::size_t>(pin)] = lineNumber;
        result.names.SetName(pin, std::move(name));
    }
    return result;
}

bool LoadPinNames(const std::string& path, PinNamesParse& result, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read the names file '" + path + "': " + std::strerror(errno);
        return false;
    }
    std::string text(MAX_FILE_SIZE + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (file.bad()) {
        error = "cannot read the names file '" + path + "': " + std::strerror(errno);
        return false;
    }
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (text.size() > MAX_FILE_SIZE) {
        error = "the names file '" + path + "' is larger than 64 KiB; is it the right file?";
        return false;
    }
    result = ParsePinNames(text);
    return true;
}
