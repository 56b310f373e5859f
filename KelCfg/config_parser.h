// SPDX-License-Identifier: MIT
// The configuration-file parser: 'Name = Value;' lines into records, the
// four special lines, and the kept text behind each item line.
#ifndef KELCFG_CONFIG_PARSER_H
#define KELCFG_CONFIG_PARSER_H

#include <stddef.h>

#include "base.h"
#include "run_status.h"
#include "special_names.h"

// The longest line every catalogue reads; a catalogue with long ordered lists
// reads longer ones (ConfigLineMax).
#define CONFIG_LINE_MAX 4096
#define CONFIG_LIST_ELEMENTS_MAX 1024

// Bytes of the record array that ReadFileToBuffer fills: one record per
// catalogue item (one per element for an ordered list) and 16384 bytes to
// spare.
size_t ConfigRecordBufferSize(void);
// Bytes of the kept-text area for a file of Size bytes. Kept texts are
// stored back to back, each NUL-terminated at its own length; a line's kept
// text and its NUL never take more bytes than the line and its end, so the
// area can never overflow however often a file names an item.
size_t ConfigKeptTextSize(UINT32 Size);
// The longest line the parser reads for the loaded catalogue: the longest
// line the batch read can write for it, and never less than
// CONFIG_LINE_MAX, so that every file the batch read writes reads back.
size_t ConfigLineMax(void);

// ReadOrWrite 0: read mode (names only, and the batch-read flags of
// special_names.h raised); otherwise write mode (values checked, special
// lines applied at once). Buffer holds ConfigRecordBufferSize() bytes;
// ConfigRecordBuffer is null or holds ConfigKeptTextSize(Size) bytes.
// In write mode, a special line that could not be applied (its write, or a
// read it needed, failed; not a value the tool refused) is recorded in *Run
// unless Run is null, and the parse goes on. Returns 0 or 0x8000000000000015.
EFI_STATUS ReadFileToBuffer(UINT8 *Data, UINT32 Size, UINT8 ReadOrWrite, UINT8 *Buffer, UINT32 *BufferSize,
                            UINT8 *ConfigRecordBuffer, RUN_STATUS *Run);

// The value text is FileBuffer[LineBegin, LineEnd). Order is the order's row
// in the special names. Both give the writer's result, 0 when the line asks
// for nothing.
int SetLineToBootOrder(UINTN LineBegin, UINTN LineEnd, UINT8 *FileBuffer, const SPECIAL_NAME *Order);
int SetLineToLanguage(UINTN LineBegin, UINTN LineEnd, UINT8 *FileBuffer);

#endif
