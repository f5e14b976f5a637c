-- Reports the front Keynote document as one line of JSON:
-- {"DocPath":…,"IsPlaying":…,"CurrentPage":…,"TotalPage":…,"IsRunning":…,"resultCode":…}
-- Keynote is only asked when it already runs, so a query never launches it.

on jsonText(t)
	set out to ""
	repeat with ch in (characters of (t as text))
		set c to contents of ch
		set n to id of c
		if c is "\\" then
			set out to out & "\\\\"
		else if c is "\"" then
			set out to out & "\\\""
		else if n < 32 then
			set hexDigits to "0123456789abcdef"
			set out to out & "\\u00" & (character ((n div 16) + 1) of hexDigits) & (character ((n mod 16) + 1) of hexDigits)
		else
			set out to out & c
		end if
	end repeat
	return "\"" & out & "\""
end jsonText

on boolText(b)
	if b then return "true"
	return "false"
end boolText

set docPath to ""
set isPlaying to false
set currentPage to 1
set totalPage to 0
set isRunning to false
set resultCode to -1

try
	tell application "System Events" to set isRunning to (exists process "Keynote")
	if isRunning then
		tell application id "com.apple.iWork.Keynote"
			if (count of documents) > 0 then
				set doc to front document
				try
					set f to file of doc
					if f is missing value then error "unsaved"
					set docPath to POSIX path of (f as alias)
				on error
					set docPath to name of doc
				end try
				try
					set totalPage to count of slides of doc
				on error
					set totalPage to 0
				end try
				try
					set isPlaying to playing
				on error
					set isPlaying to false
				end try
				try
					set currentPage to slide number of current slide of doc
				on error
					set currentPage to 1
				end try
			end if
		end tell
		if currentPage < 1 then set currentPage to 1
		if totalPage < 0 then set totalPage to 0
		if currentPage > totalPage then set currentPage to totalPage
		if currentPage < 0 then set currentPage to 0
	end if
on error errMsg number errNum
	set resultCode to errNum
end try

return "{\"DocPath\":" & my jsonText(docPath) & ",\"IsPlaying\":" & my boolText(isPlaying) & ",\"CurrentPage\":" & currentPage & ",\"TotalPage\":" & totalPage & ",\"IsRunning\":" & my boolText(isRunning) & ",\"resultCode\":" & resultCode & "}"
