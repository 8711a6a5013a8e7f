// Packed payloads: script text carried as a long hexadecimal or base64 string that a decoder loop
// turns back into code for eval or document.write. Plain hex or base64 runs are common (hashes,
// images, fonts), so these rules look for what the payload decodes to: the encoded forms of the
// calls such a payload makes, inside a literal long enough to be a packed script.
rule HexEncodedScript
{
  meta:
    description = "a literal of 256 bytes or more holding hex-encoded script calls"
    category = 300
  strings:
    $eval = "6576616c28" nocase                      // eval(
    $write = "646f63756d656e742e7772697465" nocase   // document.write
    $unescape = "756e65736361706528" nocase          // unescape(
    $charcode = "66726f6d43686172436f6465" nocase    // fromCharCode
    $script = "3c736372697074" nocase                // <script
    $iframe = "3c696672616d65" nocase                // <iframe
  condition:
    filesize >= 256 and any of them
}

rule Base64EncodedScript
{
  meta:
    description = "a literal of 256 bytes or more holding base64-encoded script calls"
    category = 300
  strings:
    $eval = "eval(" base64
    $write = "document.write" base64
    $unescape = "unescape(" base64
    $charcode = "fromCharCode" base64
    $script = "<script" base64
    $iframe = "<iframe" base64
  condition:
    filesize >= 256 and any of them
}
