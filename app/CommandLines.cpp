#include "app/CommandLines.h"

#include "foundation/CStringU.h"
#include "foundation/PathFunctions.h"
#include "platform/win/FileSystem.h"

#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

bool gbSplashAllowed = true;

void TVarkonCommandInfo::ParseParam(const char* param, BOOL isFlag, BOOL isLast) {
    if (isFlag) {
        if (strcasecmp(param, "REGISTER") == 0 || strcasecmp(param, "R") == 0) {
            gbSplashAllowed = false;
            mbRegister = TRUE;
            return; // the framework never sees it
        }
        // A flag word counts by its first letter alone.
        switch (param[0]) {
        case 'N':
        case 'n':
            gbSplashAllowed = false;
            break;
        case 'S':
        case 's':
            mnRunMode = 1;
            break;
        case 'W':
        case 'w':
            mnRunMode = 2;
            break;
        default:
            break;
        }
    }
    CCommandLineInfo::ParseParam(param, isFlag, isLast);
    if (!gbSplashAllowed) m_bShowSplash = FALSE;
}

namespace {

bool TakesValue(int option) {
    switch (option) {
    case 'S': case 's': case 'O': case 'o': case 'P': case 'F': case 'f':
    case 'K': case 'k': case 'B': case 'b': case 'D': case 'd':
        return true;
    default:
        return false;
    }
}

bool EndsWithQuote(const char* text) {
    const std::size_t length = std::strlen(text);
    return length > 0 && text[length - 1] == '"';
}

bool IsTrue(const CString& value) { return strcasecmp(value.GetString(), "true") == 0; }

// Only a regular file counts as an input. A FIFO or a device would hold a plain open until a
// writer came, and the start-up with it.
bool OpensForReading(const char* path) {
    const int fd = win::gOpenRegularFile(path, O_RDONLY);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

} // namespace

int GetOpt(int argc, char** argv, int& index, CString& value) {
    value.Empty();
    if (index >= argc || argv[index] == nullptr || argv[index][0] != '-') return -1;
    const char* argument = argv[index++];
    const int option = static_cast<unsigned char>(argument[1]);
    if (option == 0 || !TakesValue(option)) return option; // a lone "-" or no option: ignored
    const char* text = argument + 2;
    if (*text == 0) {
        if (index >= argc || argv[index][0] == '-') return -1; // the value is missing
        text = argv[index++];
    }
    if (text[0] != '"') {
        value = text;
        return option;
    }
    // A quoted value runs on over the following arguments up to the one that closes it.
    CString joined(text + 1);
    bool closed = std::strlen(text) > 1 && EndsWithQuote(text);
    while (!closed && index < argc) {
        joined += ' ';
        joined += argv[index];
        closed = EndsWithQuote(argv[index++]);
    }
    if (closed) joined.Delete(joined.GetLength() - 1);
    value = joined;
    return option;
}

TBatchCommandLine gParseBatchCommandLine(int argc, char** argv) {
    TBatchCommandLine result;
    if (argc < 2) return result;
    int index = 1;
    if (argv[0][0] == '"') {
        // The program path was split at its blanks: parsing starts after its closing quote.
        int closing = 0;
        while (closing < argc && !EndsWithQuote(argv[closing] + (closing == 0 ? 1 : 0))) ++closing;
        if (closing >= argc - 1) return result;
        index = closing + 1;
    }
    bool haveOutput = false;
    CString value;
    for (int option; (option = GetOpt(argc, argv, index, value)) != -1;) {
        switch (option) {
        case 'S':
        case 's':
            // A later -S replaces an earlier one; only a file that opens for reading counts.
            result.msInput = value;
            result.mbHasInput = OpensForReading(value.GetString());
            break;
        case 'O':
        case 'o':
            result.msOutput = value;
            haveOutput = true;
            break;
        case 'P':
            if (!result.msArguments.IsEmpty()) result.msArguments += ' ';
            result.msArguments += value;
            break;
        case 'F':
        case 'f':
            result.mDocuments.push_back(value);
            break;
        case 'K':
        case 'k':
            result.mbKeepAll = IsTrue(value);
            break;
        case 'B':
        case 'b':
            result.mbParamMode = IsTrue(value);
            break;
        case 'W':
        case 'w':
            result.mnWaveformOption = 0;
            break;
        default:
            break; // -D and letters that name no option
        }
    }
    if (result.mbHasInput && !haveOutput)
        result.msOutput = gChangePathExtension(CStringU().FromAnsi(result.msInput), "log").ToAnsi();
    return result;
}
