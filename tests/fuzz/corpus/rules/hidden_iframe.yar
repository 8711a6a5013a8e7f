// Drive-by pages write an invisible iframe (zero size, or hidden by style) that loads the exploit
// page; the markup sits in a string handed to document.write or innerHTML.
rule HiddenIframeMarkup
{
  meta:
    description = "iframe markup with zero width or height, or hidden by its style"
    category = 300
  strings:
    $zero = /<iframe[^>]{0,256}\b(width|height)\s*=\s*["']?0+(px)?([\s"'>\/;]|$)/ nocase
    $hidden = /<iframe[^>]{0,256}style\s*=\s*["'][^"'>]{0,128}(visibility\s*:\s*hidden|display\s*:\s*none)/ nocase
  condition:
    $zero or $hidden
}
