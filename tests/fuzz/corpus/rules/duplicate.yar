rule c { strings: $h = { 4D 5A ?? [2-4] 90 } $r = /ab+c/i condition: any of them and filesize < 10 }
rule c { condition: false }
