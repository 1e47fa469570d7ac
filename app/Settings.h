// The settings store: every persistent user setting is a named value in a named section of the
// application's profile (the current user's registry below "Software\Quorin EDA\Varkon"). The
// store keeps no copy: each reader asks the profile at the time of use with its own default, so a
// change written by a settings sheet, or by another running instance, counts at the next read.
//
// The shared section and value names live here; the accessors wrap the reads that several parts
// share. Every other reader calls the profile functions directly with the same defaults.
//
// Thread rule: GUI thread (the profile functions of the application object).
#pragma once

#include "platform/win/CStringT.h"

class CWinApp;
class CWnd;

namespace settings {

// Sections.
constexpr const char kSimulationOptions[] = "SimulationOptions";
constexpr const char kSettings[] = "Settings";
constexpr const char kArchiveSettings[] = "ArchiveSettings";
constexpr const char kEMchecker[] = "EMchecker";
// A text value at the profile root: the folder last used in a file dialog.
constexpr const char kRecentPath[] = "MRPATH";
constexpr const char kCommandBars[] = "CommandBars";

// "SimulationOptions".
constexpr const char kCommandLineArgs[] = "CommandLineArgs";
constexpr const char kIncludePath[] = "IncludePath";
constexpr const char kAddlSpice[] = "AddlSpice";
constexpr const char kOutputFolder[] = "OutputFolder";
constexpr const char kAutoCreateFolders[] = "AutoCreateFolders";
constexpr const char kOverwriteWithoutPrompting[] = "OverwriteWithoutPrompting";
constexpr const char kPlaySound[] = "PlaySound";
constexpr const char kSendEmail[] = "SendEmail";
constexpr const char kEmailAddr[] = "EmailAddr";
constexpr const char kEmptySimulationList[] = "EmptySimulationList";
constexpr const char kLimitSimulationList[] = "LimitSimulationList";
constexpr const char kWaveformOption[] = "WaveformOption";
constexpr const char kRemoteComputer[] = "RemoteComputer";
constexpr const char kRemoteUsername[] = "RemoteUsername";
constexpr const char kRemoteWorkingDirectory[] = "RemoteWorkingDirectory";
constexpr const char kRemoteKeepLog[] = "RemoteKeepLog";
constexpr const char kRemoteKeepMeasurements[] = "RemoteKeepMeasurements";
constexpr const char kRemoteKeepQSimdb[] = "RemoteKeepQSimdb";
constexpr const char kRemoteKeepOthers[] = "RemoteKeepOthers";
constexpr const char kIncludePathVerilogA[] = "IncludePathVerilogA";
constexpr const char kDigitalGui[] = "DigitalGui";
constexpr const char kVerilogSettings[] = "VerilogSettings";
constexpr const char kSendErrorsToPlexar[] = "SendErrorsToPlexar";
constexpr const char kEngineType[] = "EngineType";
constexpr const char kConcurrency[] = "Concurrency";
constexpr const char kJobId[] = "JobId";
constexpr const char kUserInterfaceLanguage[] = "UserInterfaceLanguage";
constexpr const char kHeaderFile[] = "Header File";

// "Settings".
constexpr const char kDiff[] = "Diff";
constexpr const char kDigitalSimPath[] = "DigitalSimPath";
constexpr const char kOpticalSimDll[] = "OpticalSimDll";
constexpr const char kOpticalSimArgs[] = "OpticalSimArgs";
constexpr const char kVknServerEnableLogging[] = "VknServerEnableLogging";
constexpr const char kVknServerLogFilename[] = "VknServerLogFilename";

// "ArchiveSettings".
constexpr const char kDestinationFolder[] = "DestinationFolder";
constexpr const char kAppendText[] = "AppendText";
constexpr const char kAppendDate[] = "AppendDate";
constexpr const char kAppendTime[] = "AppendTime";
constexpr const char kStorageMode[] = "StorageMode";

// The accessors, each one value with its default (all empty). Without an application object
// they answer the default.
CString GetCommandLineArgs();
CString GetIncludePath();
CString GetAddlSpice();
CString GetIncludePathVerilogA();
CString GetVerilogSettings();
CString GetRemoteWorkingDirectory();
CString GetServerLogFilename();
CString GetDiffProgram();
// Read through the given application object, as its own members do.
CString GetOpticalSimDll(CWinApp& app);
CString GetOpticalSimArgs(CWinApp& app);

// A sheet's save of many values: the writes that fail between its making and Report are told
// once, in a box, with the system's reason (a full disk, a folder that cannot be written).
class TSettingsSave {
public:
    TSettingsSave();
    // True when every write went through; otherwise the box, over `pParent`.
    bool Report(CWnd* pParent) const;

private:
    unsigned mnFailuresBefore = 0;
};

} // namespace settings
