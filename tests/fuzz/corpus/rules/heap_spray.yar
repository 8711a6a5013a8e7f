// Heap spraying: exploit pages fill memory with copies of a "NOP sled" built by unescape() from
// %uXXXX escapes, then jump into it. The sled words are the few addresses that double as harmless
// instructions (0c0c, 0a0a, 0d0d, 9090, 4141 ...), repeated back to back.
rule HeapSpraySled
{
  meta:
    description = "repeated %u-escaped NOP sled words, as fed to unescape() for a heap spray"
    category = 300
  strings:
    $sled = /(%u(0c0c|0a0a|0b0b|0d0d|9090|4141|1414|0505)){4}/ nocase
  condition:
    $sled
}

// Shellcode carried as a long run of %uXXXX escapes. Text in other scripts escaped this way comes in
// short runs; a run of 32 escaped code units (64 bytes) is machine code, not prose.
rule EscapedShellcode
{
  meta:
    description = "32 or more consecutive %uXXXX escapes"
    category = 300
  strings:
    $units = /(%u[0-9a-f]{4}){32}/ nocase
  condition:
    $units
}
