/*
 * Exposes Base64 conversion and MD5 and SHA-1 digests to scripts. Each built-in takes its first
 * argument as text through ArgText and returns the string that the text_digest functions produce.
 */
#include <cstring>

#include "lib/builtin_support.h"
#include "resource/device_builtins.h"
#include "resource/text_digest.h"
#include "value/arg_fetchers.h"

namespace {

// The argument's text (numbers and other values in their text form).
const char* ArgText(RValue* args)
{
    // Null becomes the empty string, because strlen and the digest functions below are given this
    // pointer unchecked.
    const char* text = HVGetString(args, 0);
    return text != nullptr ? text : "";
}

// Hashes the text's bytes as they stand, without the terminating zero. Empty text is hashed too,
// as zero bytes.
template <DigestKind Kind>
void Utf8Digest(RValue& result, RValue* args)
{
    const char* text = ArgText(args);
    SetResultString(result, Digest_Bytes(Kind, text, std::strlen(text)));
}

}  // namespace

ZK_DEVICE_BUILTIN(base64_encode) { SetResultString(result, Base64_EncodeText(ArgText(args))); }
ZK_DEVICE_BUILTIN(base64_decode) { SetResultString(result, Base64_DecodeText(ArgText(args))); }
ZK_DEVICE_BUILTIN(md5_string_utf8) { Utf8Digest<DigestKind::Md5>(result, args); }
ZK_DEVICE_BUILTIN(md5_string_unicode) { SetResultString(result, Digest_UnitForm(DigestKind::Md5, ArgText(args))); }
// The argument names the file; its text is not what gets hashed.
ZK_DEVICE_BUILTIN(md5_file) { SetResultString(result, Digest_File(DigestKind::Md5, ArgText(args))); }
ZK_DEVICE_BUILTIN(sha1_string_utf8) { Utf8Digest<DigestKind::Sha1>(result, args); }
ZK_DEVICE_BUILTIN(sha1_string_unicode) { SetResultString(result, Digest_UnitForm(DigestKind::Sha1, ArgText(args))); }
ZK_DEVICE_BUILTIN(sha1_file) { SetResultString(result, Digest_File(DigestKind::Sha1, ArgText(args))); }
