rule b { meta: category = "x" strings: $a = "q" condition: $a }
