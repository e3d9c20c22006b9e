// The rights a replaced file hands on to the new one: owner, group, mode, ACL and extended
// attributes, narrowed where something cannot be kept.
#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "files/named_file_private.h"
#include "files/syscalls.h"

namespace named_file {
namespace {

// A descriptor opened with O_PATH reaches the file's attributes only through its name in
// /proc.
std::string procName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The old file's access ACL; nullptr when it has none the system reports (then `known` says
// whether that is certain).
acl_t readAcl(int fd, bool& known) {
  acl_t acl = acl_get_fd(fd);
  if (acl == nullptr && errno == EBADF) acl = acl_get_file(procName(fd).c_str(), ACL_TYPE_ACCESS);
  known = acl != nullptr || errno == ENOTSUP || errno == ENOSYS;
  return acl;
}

acl_perm_t permsOf(acl_entry_t entry) {
  acl_permset_t set = nullptr;
  if (acl_get_permset(entry, &set) != 0) return 0;
  acl_perm_t perms = 0;
  if (acl_get_perm(set, ACL_READ) == 1) perms |= 4;
  if (acl_get_perm(set, ACL_WRITE) == 1) perms |= 2;
  if (acl_get_perm(set, ACL_EXECUTE) == 1) perms |= 1;
  return perms;
}

// What the ACL grants without its named entries: owner, owning group within the mask, others.
// Drops the owning group's rights where `groupKept` is false.
mode_t narrowMode(acl_t acl, bool groupKept) {
  mode_t user = 0, group = 0, other = 0, mask = 7;
  acl_entry_t entry = nullptr;
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    if (acl_get_tag_type(entry, &tag) != 0) continue;
    if (tag == ACL_USER_OBJ) user = permsOf(entry);
    if (tag == ACL_GROUP_OBJ) group = permsOf(entry);
    if (tag == ACL_OTHER) other = permsOf(entry);
    if (tag == ACL_MASK) mask = permsOf(entry);
  }
  if (!groupKept) group = 0;
  return static_cast<mode_t>(user << 6 | (group & mask) << 3 | other);
}

// The owning group's entry made empty: the new file's group is not the old one's.
void clearGroupObj(acl_t acl) {
  acl_entry_t entry = nullptr;
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    acl_permset_t set = nullptr;
    if (acl_get_tag_type(entry, &tag) == 0 && tag == ACL_GROUP_OBJ && acl_get_permset(entry, &set) == 0) {
      acl_clear_perms(set);
      acl_set_permset(entry, set);
    }
  }
}

bool setAcl(int fd, acl_t acl) { return sys::aclSetFd(fd, acl) == 0; }

// The new file may have inherited the folder's default ACL; the old file had none.
void dropInheritedAcl(int fd, mode_t mode) {
  acl_t now = acl_get_fd(fd);
  if (now == nullptr) return;
  if (acl_equiv_mode(now, nullptr) == 1) {
    acl_t plain = acl_from_mode(mode);
    if (plain != nullptr) {
      if (!setAcl(fd, plain)) sys::fchmod(fd, mode & 0700);
      acl_free(plain);
    }
  }
  acl_free(now);
}

// The user's own attributes travel with the file; system.* (the ACLs, handled above) and
// security.* (the system's policy labels) do not.
void copyAttributes(int oldFd, int fd) {
  const std::string proc = procName(oldFd);
  ssize_t size = flistxattr(oldFd, nullptr, 0);
  const bool viaProc = size < 0 && errno == EBADF;
  if (viaProc) size = listxattr(proc.c_str(), nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<std::size_t>(size));
  size = viaProc ? listxattr(proc.c_str(), names.data(), names.size()) : flistxattr(oldFd, names.data(), names.size());
  if (size <= 0) return;
  std::vector<char> value;
  for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
    const char* name = names.data() + at;
    at += std::strlen(name) + 1;
    if (std::strncmp(name, "system.", 7) == 0 || std::strncmp(name, "security.", 9) == 0) continue;
    ssize_t n = viaProc ? getxattr(proc.c_str(), name, nullptr, 0) : fgetxattr(oldFd, name, nullptr, 0);
    if (n < 0) continue;
    value.resize(static_cast<std::size_t>(n) + 1);
    n = viaProc ? getxattr(proc.c_str(), name, value.data(), value.size()) : fgetxattr(oldFd, name, value.data(), value.size());
    if (n >= 0) (void)sys::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(n), 0);
  }
}

}  // namespace

bool copyRights(int oldFd, const struct stat& old, int fd) {
  // The owner and group are kept where the user may set them (root; a member of the group).
  if (sys::fchown(fd, old.st_uid, old.st_gid) != 0) {
    // the group alone, where the owner cannot be given; failing that, it is narrowed below
    (void)!sys::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  struct stat now {};
  const bool groupKept = fstat(fd, &now) == 0 && now.st_gid == old.st_gid;
  mode_t mode = old.st_mode & 0777;
  if (!groupKept) mode &= ~static_cast<mode_t>(070);

  bool known = false;
  acl_t acl = readAcl(oldFd, known);
  if (!known) mode &= ~static_cast<mode_t>(070);  // the group's rights may have been narrower
  const bool extended = acl != nullptr && acl_equiv_mode(acl, nullptr) == 1;
  if (sys::fchmod(fd, mode) != 0) {
    if (acl != nullptr) acl_free(acl);
    return false;
  }
  if (extended) {
    if (!groupKept) clearGroupObj(acl);
    if (!setAcl(fd, acl) && sys::fchmod(fd, narrowMode(acl, groupKept)) != 0) {
      acl_free(acl);
      return false;
    }
  } else {
    dropInheritedAcl(fd, mode);
  }
  if (acl != nullptr) acl_free(acl);
  copyAttributes(oldFd, fd);
  return true;
}

}  // namespace named_file
