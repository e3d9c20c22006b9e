// receipt_numbers.h: the receipt numbers of each register: the DOS program's sequence carried
// on from run to run and between both programs, kept in the user's state folder, never giving
// one number twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "register/receipt.h"

// The first number of the sequence past the DOS generator's, which never reaches it.
constexpr unsigned kFirstCountedNumber = kReceiptNumbers;
// Draws of the DOS sequence in a row that may give no new number before it is given up for
// the counted numbers 65000, 65001, ...
constexpr int kDrawsForANewNumber = 1000;

// What decides the next number of a sequence.
struct SequencePlace {
  std::uint32_t state = kReceiptSeed;  // the DOS generator's state
  std::uint32_t next = 0;  // 0 while the DOS sequence gives new numbers, then the next counted one
  bool operator==(const SequencePlace& o) const { return state == o.state && next == o.next; }
};

// A register's sequence as its file holds it.
struct ReceiptSequence {
  std::string path;  // the register's resolved path; "" for registers without a file
  SequencePlace place;
  std::vector<std::uint8_t> given = std::vector<std::uint8_t>((kReceiptNumbers + 7) / 8);  // a bit per DOS number
  std::vector<std::uint32_t> returned;  // counted numbers below place.next put back, ascending
};

// The sequence file's bytes (docs/file-formats.md), and back; false for bytes that are not
// a whole sequence file.
std::string SequenceBytes(const ReceiptSequence& s);
bool ParseSequence(const std::string& bytes, ReceiptSequence& s);

// The next number of the sequence, given from now on: the DOS sequence's next number that
// was not given before, or, once kDrawsForANewNumber draws give none, a counted one.
unsigned DrawNumber(ReceiptSequence& s);
bool IsGiven(const ReceiptSequence& s, unsigned number);

// The folder of the sequences: receipt-numbers/ in the state folder; "" when there is none.
std::string ReceiptSequenceFolder();
// The file of the sequence of the register at `resolved` ("" for registers without a file
// and for standard input) in `folder`.
std::string ReceiptSequenceFile(const std::string& folder, const std::string& resolved);

// Numbers of one register's sequence reserved for receipts about to be written.
struct NumberBlock {
  std::string folder, resolved;
  std::string file;  // the sequence file, named in messages
  std::vector<unsigned> numbers;
  SequencePlace before;              // the place before the first
  std::vector<SequencePlace> after;  // the place after each
  std::size_t used = 0;              // numbers[0, used) are on receipts written
};

// Reserves `count` numbers of the sequence of the register at `resolved` in `folder`: under
// the sequence folder's lock, held for this call only, the file is read (a missing one starts
// the sequence at its beginning), the numbers drawn and the file written back and synced
// before the call returns, so a crash after it leaves them unused, never given twice. False,
// with errno, when that cannot be done: no state folder (ENOENT), a folder or file that is not
// the user's own or that others may write (EACCES; the state folder's own checks, which note
// such a file with NoteLeftInState), a file that is not a sequence
// (EBADMSG), another program holding the lock past LockWaitMs() (EWOULDBLOCK), or an error of
// reading or writing; `block.file` names the file.
bool ReserveReceiptNumbers(const std::string& folder, const std::string& resolved, std::size_t count,
                           NumberBlock& block);

// Puts back the numbers of the block past `used`: they are no longer given. When nothing was
// taken from the sequence since the block, its place goes back too, so the next receipt
// gets the first number put back, as if it had never been reserved. The block is then
// empty. False, with errno, when the file could not be written: those numbers stay given (a
// gap in the sequence, never a repeat).
bool PutBackReceiptNumbers(NumberBlock& block);

// Called at the steps of a reservation ("reserved" once the file holding it is synced,
// "putting back" before the numbers are put back). For tests that end a program at such a
// step; nullptr, the default, turns it off.
using ReceiptNumbersFault = void (*)(const char* step);
void SetReceiptNumbersFault(ReceiptNumbersFault hook);

// The numbers one program takes for a register's receipts, a block at a time.
class ReceiptNumbers {
 public:
  ReceiptNumbers(std::string folder, std::string resolved) {
    block_.folder = std::move(folder);
    block_.resolved = std::move(resolved);
  }
  ~ReceiptNumbers() { finish(); }
  ReceiptNumbers(const ReceiptNumbers&) = delete;
  ReceiptNumbers& operator=(const ReceiptNumbers&) = delete;

  // The number of the receipt about to be written; when none is held, a block of `ahead`
  // numbers (at least 1) is reserved first. The same number until written() is called, so
  // a receipt that fails takes none. False, with errno, as ReserveReceiptNumbers.
  bool next(unsigned& number, std::size_t ahead = 1);
  // The receipt given the number from next() is written: the number is taken for good.
  void written() { ++block_.used; }
  // Puts back the numbers reserved and not used; false, with errno, when they stay given.
  bool finish();
  // The sequence file, for messages.
  const std::string& file() const { return block_.file; }

 private:
  NumberBlock block_;
};
