/*
 * Holds one simulation's live status: circuit counts, temperature, stage, progress text and the
 * accumulated log. Each setter takes the global status lock, changes its field and posts a status
 * message to the status-view window found when the record was made; readers copy fields under the
 * same lock. Output messages carry a process-wide sequence number. Serialize saves and restores
 * the counts and texts but not the window or the job link.
 */
#include "TOutputPage.h"

#include "foundation/Format.h"
#include "foundation/TTextFile.h"
#include "foundation/UndefinedNumber.h"
#include "platform/mfc/Archive.h"
#include "platform/qctrl/Translator.h"
#include "platform/win/Messages.h"
#include "platform/win/StatusLock.h"
#include "simulation/ShellServices.h"
#include "simulation/TSimStruct.h"

#include <cmath>
#include <memory>
#include <mutex>

IMPLEMENT_SERIAL(TOutputPage, CObject, 2019)

namespace {

using TStatusGuard = std::lock_guard<win::TCriticalSection>;

// Returns null when the application, the main window or the status view is missing, and then every
// post from the record is dropped.
HWND CurrentStatusView() {
    simulation::TAppServices* app = simulation::gGetAppServices();
    simulation::TMainWindowServices* main = app ? app->GetMainWindow() : nullptr;
    return main ? main->GetStatusViewWindow() : nullptr;
}

// Guarded by the status lock.
std::uint64_t sLastOutputNumber = 0;

} // namespace

// Rounds half away from zero before converting, so 2.5 gives 3 and 49.4 gives 49. A rounded value
// not above -1, such as -3.2 or NaN, gives 0, and -0.3 rounds to -0.8, which truncates to 0.
// Values at or beyond 2^64 clamp to the largest uint64.
std::uint64_t gRoundToUInt64(double value) {
    const double rounded = value > 0 ? value + 0.5 : value - 0.5;
    if (!(rounded > -1.0)) return 0; // negative values and NaN
    if (rounded >= 18446744073709551616.0) return ~0ull;
    return static_cast<std::uint64_t>(rounded);
}

// The status view is looked up only once, here, so a record made before the view exists never
// posts.
TOutputPage::TOutputPage() : mhStatusView(CurrentStatusView()) {}

TOutputPage::~TOutputPage() = default;

// The message is built first and its ownership handed to the poster. Without a window, the
// unique_ptr frees it on return. The status message id is passed as both the message and wParam.
bool TOutputPage::Post(std::uint32_t code, const CString& text, std::uint64_t outputNumber) {
    auto message = std::make_unique<TStatusMessage>();
    message->mnCode = code;
    message->mpPage = this;
    message->msText = text;
    message->mnOutputNumber = outputNumber;
    // A record without a status view has nobody to tell; the message is dropped, never leaked.
    if (!mhStatusView) return false;
    return win::gPostMessageOwned(mhStatusView, kStatusMessage, kStatusMessage, std::move(message)) != FALSE;
}

bool TOutputPage::PostStatus(std::uint32_t code) { return Post(code, CString()); }

// The field is written before the message is posted, both under the lock, so a view handling the
// message reads the new value.
void TOutputPage::SetCount(std::uint32_t& field, std::uint32_t value, std::uint32_t code) {
    TStatusGuard lock(gStatusLock());
    field = value;
    PostStatus(code);
}

void TOutputPage::SetNodeCount(std::uint32_t value) { SetCount(mnNodeCount, value, StatusNodeCount); }
void TOutputPage::SetTotalDeviceCount(std::uint32_t value) { SetCount(mnTotalDeviceCount, value, StatusTotalDeviceCount); }
void TOutputPage::SetActiveDeviceCount(std::uint32_t value) {
    SetCount(mnActiveDeviceCount, value, StatusActiveDeviceCount);
}
void TOutputPage::SetPassiveDeviceCount(std::uint32_t value) {
    SetCount(mnPassiveDeviceCount, value, StatusPassiveDeviceCount);
}
void TOutputPage::SetIndependentSourceCount(std::uint32_t value) {
    SetCount(mnIndependentSourceCount, value, StatusIndependentSourceCount);
}
void TOutputPage::SetControlledSourceCount(std::uint32_t value) {
    SetCount(mnControlledSourceCount, value, StatusControlledSourceCount);
}

// An undefined temperature clears the text. Otherwise the translated label gets ":  %.1f", so
// 23.46 shows as the label followed by ":  23.5". The message is posted in both cases.
void TOutputPage::SetTemperature(double value) {
    TStatusGuard lock(gStatusLock());
    if (gIsUndefinedDouble(value)) {
        msTemperature.Empty();
    } else {
        const CStringU format = CStringU().FromAnsi(qlang::gTranslate("__$$Translatable$$_Temperature")) + CStringU(":  %.1f");
        msTemperature = gFormatA(format, value);
    }
    PostStatus(StatusTemperature);
}

// When a job is attached, the stage also becomes the job's status text.
void TOutputPage::SetStage(const CStringU& text) {
    TStatusGuard lock(gStatusLock());
    msStage = text.ToAnsi();
    PostStatus(StatusStage);
    if (mpJob) mpJob->msStatusText = msStage;
}

void TOutputPage::SetProgressText(const CStringU& text) {
    TStatusGuard lock(gStatusLock());
    msProgressText = text.ToAnsi();
    PostStatus(StatusProgressText);
}

// No status message is posted here. For example, 49.6 becomes 50, which goes to the job's
// percentage and, when the main window shows taskbar progress, to the taskbar out of 100.
void TOutputPage::SetProgress(double percent) {
    TStatusGuard lock(gStatusLock());
    const std::uint64_t rounded = gRoundToUInt64(percent);
    if (mpJob) mpJob->SetPercent(rounded);
    simulation::TAppServices* app = simulation::gGetAppServices();
    simulation::TMainWindowServices* main = app ? app->GetMainWindow() : nullptr;
    if (main && main->HasTaskbarProgress()) main->SetTaskbarProgress(simulation::TaskbarNormal, rounded, 100);
}

// The stored log uses CRLF line ends while the posted text keeps the original ones, so "a\nb" is
// stored as "a\r\nb" but sent as "a\nb". The counter is raised under the lock, so each output
// message gets a distinct, increasing number.
void TOutputPage::AppendOutput(const CStringU& text) {
    TStatusGuard lock(gStatusLock());
    CString ansi = text.ToAnsi();
    CString withCrLf = ansi;
    withCrLf.Replace("\n", "\r\n");
    msOutputLog += withCrLf;
    Post(StatusOutputText, ansi, ++sLastOutputNumber);
}

// Posts text to the view without adding it to the log or raising the output counter.
void TOutputPage::PostOutputText(const CStringU& text) { Post(StatusOutputText, text.ToAnsi()); }

// Appends the output file's lines to the log, each ending in "\n". A missing output name or a file
// that cannot be opened leaves the log as it is, and nothing is posted.
void TOutputPage::LoadOutputLog() {
    const CString output = GetOutputFile();
    if (output.IsEmpty()) return;
    TTextFile file(CStringU().FromAnsi(output), 0u);
    if (!file.IsOpen()) return;
    CStringU line;
    while (file.ReadLine(line)) {
        msOutputLog += line.ToAnsi();
        msOutputLog += "\n";
    }
}

// Clears the counts and texts but leaves the job, the status view and the global output counter
// untouched.
void TOutputPage::Reset() {
    mnNodeCount = mnTotalDeviceCount = mnActiveDeviceCount = mnPassiveDeviceCount = 0;
    mnIndependentSourceCount = mnControlledSourceCount = 0;
    msTemperature.Empty();
    msStage.Empty();
    msProgressText.Empty();
    msOutputLog.Empty();
}

CString TOutputPage::GetInputFile() const { return mpJob ? mpJob->msNetlist : CString(); }
CString TOutputPage::GetOutputFile() const { return mpJob ? mpJob->msOutputFile : CString(); }

std::uint64_t TOutputPage::GetLastOutputNumber() { return sLastOutputNumber; }

// Loading reads the fields in exactly the storing order and types, so adding or reordering a field
// means changing both lists together.
void TOutputPage::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << msStage << msProgressText << msOutputLog << mnNodeCount << mnTotalDeviceCount << mnActiveDeviceCount
           << mnPassiveDeviceCount << mnIndependentSourceCount << mnControlledSourceCount << msTemperature;
    } else {
        ar >> msStage >> msProgressText >> msOutputLog >> mnNodeCount >> mnTotalDeviceCount >> mnActiveDeviceCount >>
            mnPassiveDeviceCount >> mnIndependentSourceCount >> mnControlledSourceCount >> msTemperature;
    }
}
