ini.SetSourceINIFile "/machines/#Mill/Options/Codes.mop"
CustomCOD.CommentChars = "(;"
CustomCOD.AddEntry "M30", "M30 = END"
Dim n
For n = 100 To 103
  CustomCOD.AddEntry "M", "M" & n & " = OUT" & (n - 100) & " ON"
Next
CustomCOD.AddMacroEntry "G", "G65", "O9001"
macros = "G81=O9081;G82=O9082"
For Each m In Split(macros, ";")
  eq = InStr(m, "=")
  CustomCOD.AddMacroEntry Left(m, 1), Left(m, eq - 1), Mid(m, eq + 1)
Next
Do
  n = n - 1
  If n Mod 2 = 0 Then CustomCOD.AddEntry "T", "T" & Hex(n * 16)
Loop Until n <= 100
if tvx.AxesDefined > 0 then tvx.RenderConfiguration ini
CustomCod.WriteFile "/machines/#Mill/Custom.cod"
