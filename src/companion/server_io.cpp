// Reading a register from the server for the commands that read a register.
#include "server_io.h"

#include <utility>

#include "server/server.h"

bool ReadServerRegister(const std::string& name, RegisterContent& content, std::string& why) {
  ServerConnection server;
  ServerError error;
  ServerRegister reg;
  if (!server.connect(error) || !server.read(name, reg, error)) {
    why = error.text;
    return false;
  }
  content = std::move(reg.content);
  return true;
}

bool WriteServerRegister(const std::string& name, const RegisterContent& content, bool replace, std::string& why) {
  ServerConnection server;
  ServerError error;
  ServerConnection::Written written{};
  if (server.connect(error) && server.write(name, content, replace, NewSaveId(), written, error)) return true;
  why = error.text;
  return false;
}
