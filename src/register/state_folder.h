// state_folder.h: the user's state folder of both programs, where the copies kept during
// in-place writes and the journals of unsaved changes live.
#pragma once

#include <string>

// $XDG_STATE_HOME/tenants when XDG_STATE_HOME is an absolute path, else
// $HOME/.local/state/tenants; "" when neither is set to an absolute path.
std::string StateFolder();

// Makes `path` and every folder above it that is missing, each 0700. False, with errno,
// when one cannot be made or `path` is not a folder.
bool MakeFolders(const std::string& path);
