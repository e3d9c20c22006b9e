// Reading a register from the server for the commands that read a register.
#include "server_io.h"

#include "server/server.h"
#include "shell.h"

bool ReadServerRegister(const std::string& shown, const std::string& name, RegisterContent& content) {
  ServerConnection server;
  ServerError error;
  ServerRegister reg;
  if (!server.connect(error) || !server.read(name, reg, error)) {
    Fail(shown, error.text);
    return false;
  }
  content = std::move(reg.content);
  return true;
}
