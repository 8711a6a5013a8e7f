// The rule every tool in bench/scan/peers.sh runs: one plain string in lower case (the antivirus
// scanner matches HTML after folding it to lower case), found in none of the pages, so that each tool
// scans every byte it is given and reports nothing.
rule BenchOneString
{
  meta:
    category = 300
  strings:
    $a = "zq9xw7-bench-marker"
  condition:
    $a
}
