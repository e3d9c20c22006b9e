// Why a write failed, in a clerk's words.
#include "program/1_screen/write_failure.h"

#include <cerrno>
#include <cstdio>

#include "base/cp866.h"

// Turns an errno value into one short Russian line for a box. The literals are UTF-8 and each
// return converts its own to code page 866, since the message box draws one byte per cell. A code
// without a case still gets a text, with its number in it.
std::string WriteFailureText(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT: return cp866::fromUtf8("Нет места на диске");
    case EACCES: return cp866::fromUtf8("Нет прав на запись");
    case EPERM: return cp866::fromUtf8("Файл защищён от записи");
    case ENOENT:
    case ENOTDIR: return cp866::fromUtf8("Папка не найдена");
    case EISDIR: return cp866::fromUtf8("На месте файла папка");
    case EROFS: return cp866::fromUtf8("Диск защищён от записи");
    case EFBIG: return cp866::fromUtf8("Файл больше допустимого размера");
    case EINVAL:
    case EILSEQ: return cp866::fromUtf8("Недопустимое имя файла");
    // A chain of too many links is worded under EMLINK; ELOOP here tells of another user's link,
    // unlike the system's own message for it.
    case ELOOP: return cp866::fromUtf8("Ссылка принадлежит другому пользователю");
    case EMLINK: return cp866::fromUtf8("Слишком много ссылок подряд");
    case ENOTTY: return cp866::fromUtf8("На месте файла терминал");
    case ENODEV: return cp866::fromUtf8("На месте файла устройство или канал");
    case ENXIO: return cp866::fromUtf8("Канал никто не читает");
    case ETIMEDOUT: return cp866::fromUtf8("Устройство не принимает данные");
    case EPIPE: return cp866::fromUtf8("Читающая программа закрыла канал");
    case ESTALE: return cp866::fromUtf8("Файл подменён во время записи");
    // On Linux EAGAIN has this same value, so a separate case for it would not compile.
    case EWOULDBLOCK: return cp866::fromUtf8("Реестр сейчас записывает другая программа");
    case EHOSTUNREACH: return cp866::fromUtf8("Сервер недоступен");
    case EEXIST: return cp866::fromUtf8("Такой реестр на сервере уже есть");
    case EIO: return cp866::fromUtf8("Ошибка ввода-вывода на диске");
    default: {
      // The longest text, with an 11-character number, takes 47 bytes of UTF-8 with its NUL.
      char text[64];
      std::snprintf(text, sizeof text, "Ошибка записи (код %d)", err);
      return cp866::fromUtf8(text);
    }
  }
}

std::string ReadFailureText(int err) {
  // Taken before the shared table, which would word it as rights to write.
  if (err == EACCES) return cp866::fromUtf8("Нет прав на чтение");
  return WriteFailureText(err);
}

std::string StateDoubtText(StateDoubt why) {
  switch (why) {
    case StateDoubt::kOthersLink: return cp866::fromUtf8("Ссылка на пути принадлежит другому пользователю");
    case StateDoubt::kOthersOwn: return cp866::fromUtf8("Принадлежит другому пользователю");
    case StateDoubt::kOthersMayWrite: return cp866::fromUtf8("Записывать в него могут другие пользователи");
    case StateDoubt::kNotAFile: return cp866::fromUtf8("Это не обычный файл");
    case StateDoubt::kNone: break;
  }
  // Reached for kNone: an empty text means there is no doubt to tell.
  return {};
}
