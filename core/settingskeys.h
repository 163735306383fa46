#pragma once

// The names of the settings file TALY.ini and the name of a run's working folder, each written
// once. The file's text is Big5; the one name that is not ASCII is given in UTF-8 and becomes Big5
// through text::big5.
namespace taly {

// [TALYgauge]: the program's own values; 科別 names the current department.
inline constexpr char kProgramSection[] = "TALYgauge";
inline constexpr char kDepartmentKeyUtf8[] = "科別";
// [OPD]: every department by name, "Use" or "NoUse".
inline constexpr char kDepartmentSection[] = "OPD";
// [TALYdata]: each claim month's label and where its claim data lies.
inline constexpr char kMonthSection[] = "TALYdata";
// [CheckItem]: the two counting options.
inline constexpr char kOptionSection[] = "CheckItem";
inline constexpr char kUnuseDT05Key[] = "unuseDT05";
inline constexpr char kNoC1Key[] = "noC1";
// [DiskReady]: the drive ticks, mount point -> "1" / "0".
inline constexpr char kDiskSection[] = "DiskReady";
// [Update] Server: where newer versions are fetched from.
inline constexpr char kUpdateSection[] = "Update";
inline constexpr char kServerKey[] = "Server";
// A department's own sections, its name followed by these: its codes with their rows, and the
// notes of its rows.
inline constexpr char kCheckSuffix[] = "Check";
inline constexpr char kMarkSuffix[] = "TALYMark";

// The working folder of the first run in the program folder; a run beside it adds a number.
inline constexpr char kTempName[] = "temp";

} // namespace taly
