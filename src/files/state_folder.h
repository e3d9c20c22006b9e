// state_folder.h: the user's state folder of both programs, where the copies kept during
// in-place writes and the journals of unsaved changes live: where it is, how it is opened,
// which of its files may be read, and what was left in it unread.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

// $XDG_STATE_HOME/tenants when XDG_STATE_HOME is an absolute path, else
// $HOME/.local/state/tenants; "" when neither is set to an absolute path.
std::string StateFolder();

// Why a folder or a file of the state folder is not used. Another user who may write
// there could plant a journal (whose tenants an Open would offer as the user's own) or a
// link (through which the user's journal would be written into that user's folder).
enum class StateDoubt {
  kNone,
  kOthersLink,      // on the way to it, a symbolic link owned by neither the user nor root
  kOthersOwn,       // another user owns it
  kOthersMayWrite,  // its group or all users may write it
  kNotAFile,        // a link, a folder, a FIFO or a device where a file belongs
};

// The check every reader of a file of the state folder makes on the file it opened (with
// O_NOFOLLOW; `st` from fstat of its descriptor) before it reads a byte: a regular file
// the user (the effective uid) owns and no one else may write. kNone when it may be read;
// otherwise the file is left in place, unread, and NoteLeftInState says where and why.
StateDoubt DoubtOfStateFile(const struct stat& st);

// Opens the state folder `folder` (StateFolder(), or a test's) for reading and writing
// files in it: walked name by name, a symbolic link followed only where the user or root
// owns it (the named-file writer's rule); with `make`, the missing folders are made 0700.
// Only a folder the user owns and no one else may write is opened. Its descriptor, or -1
// with errno: ENOENT for "" or a folder not there, EACCES for a folder refused for its
// link, owner or rights (StateFolderRefusal then says which), any other error as it came.
int OpenStateFolder(const std::string& folder, bool make);

// The state folder last refused by OpenStateFolder in this process, and why; false when
// none was.
bool StateFolderRefusal(std::string& folder, StateDoubt& why);

// A file of the state folder (its full path) left in place unread, and why.
struct LeftInState {
  std::string path;
  StateDoubt why = StateDoubt::kNone;
};
// Notes one; a path noted before is not noted again, so each is said once a run.
void NoteLeftInState(const std::string& path, StateDoubt why);
// Those noted and not said yet; they count as said from now on.
std::vector<LeftInState> UnsaidLeftInState();
// Forgets what was noted and refused; a run of the program starts so.
void ForgetLeftInState();
