// libpq.h: the PostgreSQL client library, loaded at first use. Neither program links it, so
// a run on a register file never loads it (nor the TLS and Kerberos libraries it brings).
// Only the types and prototypes of libpq-fe.h are used here, through one table.
#pragma once

#include <string>

#include <libpq-fe.h>

struct LibPq {
  decltype(&PQconnectdbParams) connectdbParams;
  decltype(&PQconndefaults) conndefaults;
  decltype(&PQconninfoFree) conninfoFree;
  decltype(&PQstatus) status;
  decltype(&PQerrorMessage) errorMessage;
  decltype(&PQconnectionNeedsPassword) connectionNeedsPassword;
  decltype(&PQfinish) finish;
  decltype(&PQsetNoticeProcessor) setNoticeProcessor;
  decltype(&PQexec) exec;
  decltype(&PQexecParams) execParams;
  decltype(&PQresultStatus) resultStatus;
  decltype(&PQresultErrorField) resultErrorField;
  decltype(&PQresultErrorMessage) resultErrorMessage;
  decltype(&PQntuples) ntuples;
  decltype(&PQgetvalue) getvalue;
  decltype(&PQgetlength) getlength;
  decltype(&PQgetisnull) getisnull;
  decltype(&PQcmdTuples) cmdTuples;
  decltype(&PQclear) clear;
  decltype(&PQtransactionStatus) transactionStatus;
  decltype(&PQsocket) socket;
  decltype(&PQconsumeInput) consumeInput;
  decltype(&PQnotifies) notifies;
  decltype(&PQfreemem) freemem;
  decltype(&PQpingParams) pingParams;
  decltype(&PQuser) user;
  decltype(&PQdb) db;
  // absent before PostgreSQL 13's libpq: then no hook is set (older ones prompt only on a
  // key that has a passphrase, with no terminal of ours to read it from)
  decltype(&PQsetSSLKeyPassHook_OpenSSL) setSSLKeyPassHook = nullptr;
};

// The table, loading libpq.so.5 the first time; nullptr with `error` told when it cannot be.
const LibPq* LoadLibPq(std::string& error);
