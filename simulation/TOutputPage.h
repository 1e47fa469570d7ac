// The status record of one job: what the simulator has reported about the run so far (six
// circuit counts, the temperature, the stage, a progress line and the whole output log).
//
// Thread rule: every setter takes the process-wide status lock (win::gStatusLock) and may run on
// any thread; it changes the record and posts a status message to the status view's window,
// never calling a window itself. PostOutputText, LoadOutputLog, Reset and Serialize take no lock
// and are for the GUI thread when no other thread writes the record, or for a caller that holds
// the lock (the stored job list's save, made while runs may still report).
#pragma once

#include "foundation/CStringU.h"
#include "platform/mfc/Object.h"
#include "platform/win/WinTypes.h"

#include <cstdint>

class CArchive;
class TSimStruct;
class TOutputPage;

// Status codes of WM_USER+2.
enum TeStatusCode : std::uint32_t {
    StatusInputFile = 4,
    StatusOutputFile = 7,
    StatusNodeCount = 9,
    StatusTotalDeviceCount = 10,
    StatusActiveDeviceCount = 11,
    StatusPassiveDeviceCount = 12,
    StatusIndependentSourceCount = 13,
    StatusControlledSourceCount = 14,
    StatusTemperature = 15,
    StatusStage = 16,
    StatusProgress = 17,
    StatusProgressText = 18,
    StatusOutputText = 19,
};

constexpr UINT kStatusMessage = 0x402; // WM_USER+2, wParam the same

// The heap message of WM_USER+2; the receiver deletes it, and the message layer deletes it when
// it cannot be delivered.
struct TStatusMessage {
    std::uint32_t mnCode = 0;
    TOutputPage* mpPage = nullptr;
    CString msText; // ANSI code page; only for code 19
    // Code 19 of AppendOutput: the text's number among all records' appended output, taken under
    // the status lock; a view that loaded a log at number n drops texts numbered up to n, which
    // that log already holds. 0: the text is not in any log (PostOutputText).
    std::uint64_t mnOutputNumber = 0;
};

class TOutputPage : public CObject {
    DECLARE_SERIAL(TOutputPage)

public:
    TOutputPage();
    ~TOutputPage() override;

    virtual void Serialize(CArchive& ar);

    void SetNodeCount(std::uint32_t value);
    void SetTotalDeviceCount(std::uint32_t value);
    void SetActiveDeviceCount(std::uint32_t value);
    void SetPassiveDeviceCount(std::uint32_t value);
    void SetIndependentSourceCount(std::uint32_t value);
    void SetControlledSourceCount(std::uint32_t value);
    void SetTemperature(double value);
    void SetStage(const CStringU& text);
    void SetProgressText(const CStringU& text);
    void SetProgress(double percent);
    void AppendOutput(const CStringU& text);
    void PostOutputText(const CStringU& text);
    bool PostStatus(std::uint32_t code);
    void LoadOutputLog();
    void Reset();
    CString GetInputFile() const;
    CString GetOutputFile() const;
    // The number of the last text appended to any record's log; call under the status lock.
    static std::uint64_t GetLastOutputNumber();

    HWND mhStatusView = nullptr;
    std::uint32_t mnNodeCount = 0;
    std::uint32_t mnTotalDeviceCount = 0;
    std::uint32_t mnActiveDeviceCount = 0;
    std::uint32_t mnPassiveDeviceCount = 0;
    std::uint32_t mnIndependentSourceCount = 0;
    std::uint32_t mnControlledSourceCount = 0;
    CString msTemperature;
    CString msStage;
    CString msProgressText;
    CString msOutputLog; // lines ended by CR LF
    TSimStruct* mpJob = nullptr; // not owned

private:
    bool Post(std::uint32_t code, const CString& text, std::uint64_t outputNumber = 0);
    void SetCount(std::uint32_t& field, std::uint32_t value, std::uint32_t code);
};

// Half away from zero; values of 2^63 and above keep their top bit.
std::uint64_t gRoundToUInt64(double value);
