/*
 * Fills the simulated registry with one key per reader, slot and key form, each holding the drive
 * letter given to that slot. The forms follow from the Windows version and the installed port
 * drivers unless the world's registry section lists its own, and leave_out entries then suppress
 * whole keys or just their letters. The section and the letters are checked before anything is
 * written, so a bad description fails without touching the registry. The same writing step runs
 * once at installation and again on every re-plug.
 */
#include "sim/registry.h"

#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "sim/drives.h"
#include "sim/machine.h"
#include "sim/port_drivers.h"
#include "sim/reader.h"
#include "sim/world_sections.h"

namespace sim {

namespace {

using nlohmann::json;

struct FormName {
  DriveLetterKeyForm form;
  const char* name;
};
constexpr FormName kForms[] = {{DriveLetterKeyForm::kQnSysDrv, "qnsysdrv"},
                               {DriveLetterKeyForm::kQn20SysD, "qn20sysd"},
                               {DriveLetterKeyForm::kUsbStor, "usbstor"}};

// Keeps the field's full width, padding included: an 8-character vendor "ABC" padded with blanks
// becomes "ABC_____".
template <std::size_t N>
std::string Underscored(const std::array<char, N>& field) {
  std::string text(field.begin(), field.end());
  for (char& c : text)
    if (c == ' ') c = '_';
  return text;
}

// Trailing blanks dropped, every other blank as "_".
template <std::size_t N>
std::string Trimmed(const std::array<char, N>& field) {
  std::string text(field.begin(), field.end());
  // For a field of blanks only, find_last_not_of returns npos, and npos + 1 wraps to 0, so the
  // whole text is erased and the result is empty.
  text.erase(text.find_last_not_of(' ') + 1);
  for (char& c : text)
    if (c == ' ') c = '_';
  return text;
}

// Always 25 characters: 8 of vendor, 16 of product and only the first character of the revision.
std::string DeviceName(const ReaderIdentity& identity) {
  const char revision = identity.inquiryRevision[0] == ' ' ? '_' : identity.inquiryRevision[0];
  return Underscored(identity.inquiryVendor) + Underscored(identity.inquiryProduct) + revision;
}

// Prints the high byte before the low one in lower-case hex, so VID 0x0A1B and PID 0x002C give
// "VID_0a1b&PID_002c&". The closing "&" separates it from the serial number that follows in the
// key.
std::string VidPid(const ReaderIdentity& identity) {
  char text[32];
  std::snprintf(text, sizeof text, "VID_%02x%02x&PID_%02x%02x&", identity.vid >> 8, identity.vid & 0xFFu,
                identity.pid >> 8, identity.pid & 0xFFu);
  return text;
}

// Zero characters are skipped because the string would otherwise carry them into the key name; a
// serial that is all zeros adds nothing. Blanks are kept as they are.
std::string Serial(const ReaderIdentity& identity) {
  std::string text;
  for (char c : identity.serial)
    if (c != '\0') text += c;
  return text;
}

// Which keys a world leaves out: all forms unless one is named, all slots
// unless one is named; "key" removes the key, "value" only its letter.
struct LeftOut {
  std::size_t reader = 0;
  std::optional<unsigned> slot;
  std::optional<DriveLetterKeyForm> form;
  bool wholeKey = true;
};

bool Fail(std::string& error, const std::string& path, const std::string& what) {
  error = path + ": " + what;
  return false;
}

// A value that is not a string equals none of the names, so it ends in the same error as a
// misspelt form.
bool ReadForm(const json& value, const std::string& path, DriveLetterKeyForm& form, std::string& error) {
  for (const FormName& f : kForms) {
    if (value == f.name) {
      form = f.form;
      return true;
    }
  }
  return Fail(error, path, "expected \"qnsysdrv\", \"qn20sysd\" or \"usbstor\"");
}

// Fields absent from the entry leave `out` at its defaults, so an entry with only a reader removes
// every key of that reader. `path` grows with each level, giving messages such as
// "registry.leave_out[0].slot: ...".
bool ReadLeftOut(const json& entry, const std::string& path, std::size_t readers, LeftOut& out,
                 std::string& error) {
  if (!entry.is_object() || !entry.contains("reader"))
    return Fail(error, path, "expected an object with a reader");
  for (const auto& [key, value] : entry.items()) {
    const std::string at = path + "." + key;
    if (key == "reader") {
      if (!value.is_number_unsigned() || value.get<std::size_t>() >= readers)
        return Fail(error, at,
                    "expected the index of one of the world's " + std::to_string(readers) + " readers");
      out.reader = value.get<std::size_t>();
    } else if (key == "slot") {
      if (!value.is_number_unsigned() || value.get<unsigned>() > 4)
        return Fail(error, at, "expected a slot 0..4");
      out.slot = value.get<unsigned>();
    } else if (key == "form") {
      DriveLetterKeyForm form{};
      if (!ReadForm(value, at, form, error)) return false;
      out.form = form;
    } else if (key == "part") {
      if (value != "key" && value != "value") return Fail(error, at, "expected \"key\" or \"value\"");
      out.wholeKey = value == "key";
    } else {
      return Fail(error, at, "unknown field");
    }
  }
  return true;
}

// The forms the installed drivers and the Windows version leave.
std::vector<DriveLetterKeyForm> DefaultForms(Machine& machine, const json& world) {
  const DWORD version = machine.GetVersion();
  const bool family95 = IsWindows95Family(version);
  const bool me = IsWindowsMe(version);
  const bool usb20Driver = PortDriverInstalled(world, "qn20disk");
  std::vector<DriveLetterKeyForm> forms;
  // The USB 2.0 driver alone gives QNSYSDRV and USBSTOR keys on Windows Me, but just the QN20SYSD
  // key on the rest of the Windows 95 family. Without a matching driver or Windows Me the list
  // stays empty and no key is written.
  if (PortDriverInstalled(world, "qndkpdrv") || PortDriverInstalled(world, "kb_mrdr") || (usb20Driver && me))
    forms.push_back(DriveLetterKeyForm::kQnSysDrv);
  if (usb20Driver && family95 && !me) forms.push_back(DriveLetterKeyForm::kQn20SysD);
  if (me) forms.push_back(DriveLetterKeyForm::kUsbStor);
  return forms;
}

}  // namespace

// The QNSYSDRV form has a fixed device name, so it changes only with the VID, PID or serial, while
// the other two also follow the INQUIRY strings. Slot 3 ends the first two forms in "03" and the
// USBSTOR form in "&300".
std::string DriveLetterKey(DriveLetterKeyForm form, const ReaderIdentity& identity, unsigned slot) {
  char twoDigits[8];
  std::snprintf(twoDigits, sizeof twoDigits, "%02u", slot % 100u);
  switch (form) {
    case DriveLetterKeyForm::kQnSysDrv:
      return "Enum\\SCSI\\________USB_DISK_DRIVER_0\\QNSYSDRV&DISK&0000USB&" + VidPid(identity) +
             Serial(identity) + twoDigits;
    case DriveLetterKeyForm::kQn20SysD:
      return "Enum\\SCSI\\" + DeviceName(identity) + "\\QN20SYSD&DISK&0000USB&" + VidPid(identity) +
             Serial(identity) + twoDigits;
    case DriveLetterKeyForm::kUsbStor:
      break;
  }
  return "Enum\\SCSI\\" + DeviceName(identity) + "\\USBSTOR&DISK&VEN_" + Trimmed(identity.inquiryVendor) +
         "&PROD_" + Trimmed(identity.inquiryProduct) + "&REV_" + Trimmed(identity.inquiryRevision) + "&" +
         Serial(identity) + "&" + std::to_string(slot) + "00";
}

bool InstallRegistry(Machine& machine, const json& world, std::string& error) {
  std::vector<DriveLetterKeyForm> forms = DefaultForms(machine, world);
  std::vector<LeftOut> leftOut;
  const std::size_t readers = machine.Readers().size();
  if (world.contains("registry")) {
    const json& section = world["registry"];
    if (!section.is_object()) return Fail(error, "registry", "expected an object");
    for (const auto& [key, value] : section.items()) {
      const std::string at = "registry." + key;
      if (key == "forms") {
        if (!value.is_array()) return Fail(error, at, "expected an array of key forms");
        // A given list replaces the default forms rather than adding to them, so an empty array
        // means no keys at all.
        forms.clear();
        for (std::size_t i = 0; i < value.size(); ++i) {
          DriveLetterKeyForm form{};
          if (!ReadForm(value[i], at + "[" + std::to_string(i) + "]", form, error)) return false;
          forms.push_back(form);
        }
      } else if (key == "leave_out") {
        if (!value.is_array()) return Fail(error, at, "expected an array");
        for (std::size_t i = 0; i < value.size(); ++i) {
          LeftOut entry;
          if (!ReadLeftOut(value[i], at + "[" + std::to_string(i) + "]", readers, entry, error)) return false;
          leftOut.push_back(entry);
        }
      } else {
        return Fail(error, at, "unknown field");
      }
    }
  }
  std::vector<std::vector<char>> letters;
  if (!ReaderDriveLetters(machine, world, letters, error)) return false;
  // The enumerator writes the keys when a reader arrives, from the identity
  // it shows then: again after every re-plug, since an update changes it.
  auto writeKeys = [&machine, forms, leftOut, letters, readers] {
    // The lists are held by copy because this closure is also called after InstallRegistry has
    // returned; the machine is held by reference and has to outlive it. The identity is fetched
    // anew on each run, which is how an updated one reaches the key names.
    for (std::size_t i = 0; i < readers; ++i) {
      const ReaderIdentity& identity = machine.Readers()[i]->Identity();
      for (unsigned k = 0; k < letters[i].size(); ++k) {
        for (DriveLetterKeyForm form : forms) {
          bool keep = true;
          bool keepValue = true;
          for (const LeftOut& out : leftOut) {
            // An unset slot or form matches all of them. Matching entries add up: one that names
            // "value" keeps the key with its class but no letter, and one that names "key" drops
            // it whatever the others say. For example, reader 0, slot 1, part "value" leaves slot
            // 0 of that reader complete.
            if (out.reader != i || (out.slot && *out.slot != k) || (out.form && *out.form != form)) continue;
            if (out.wholeKey) keep = false;
            keepValue = false;
          }
          if (!keep) continue;
          const std::string key = DriveLetterKey(form, identity, k);
          // Every device key carries its class; the letter is a string.
          machine.SetRegistryValue(key, "Class", platform::REG_SZ,
                                   {'D', 'i', 's', 'k', 'D', 'r', 'i', 'v', 'e', 0});
          if (keepValue)
            machine.SetRegistryValue(key, kDriveLetterValue, platform::REG_SZ,
                                     {static_cast<std::uint8_t>(letters[i][k]), 0});
        }
      }
    }
  };
  // Written once here for the readers already present, then registered for later re-plugs. Each
  // run only sets values, so it does not itself remove keys named after an earlier identity.
  writeKeys();
  machine.OnReplug(writeKeys);
  return true;
}

}  // namespace sim
