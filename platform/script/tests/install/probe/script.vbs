ini.SetSourceINIFile "/machines/#Mill/Options/Probe.mop"
Function ProbeInput()
  If Options.isOptionEnabled("PROBE") Then
    ProbeInput = 12
  Else
    ProbeInput = -1
  End If
End Function

Sub WriteProbe(ByVal section, ByRef count)
  ini.Section = section
  ini.SetValue "Input", ProbeInput()
  ini.SetValue "Feed", FormatFeed(2.5)
  count = count + 1
End Sub

Function FormatFeed(f)
  FormatFeed = Replace(CStr(f * 2), ",", ".")
End Function

written = 0
If ProbeInput() > 0 Then
  tvx.MapInput "Probe", "DIGITAL", CStr(ProbeInput())
  WriteProbe "Probe", written
  If Simulate Then
    ini.SetValue "Simulated", 1
  End If
End If
ini.AddValue "Probe", "Sections", written
Options.ValidateOptionSelection errs, valid
If Not valid Then ini.AddValue "Probe", "Warning", Left(errs, InStr(errs, "'") - 2)
if tvx.AxesDefined > 0 then tvx.RenderConfiguration ini
CustomCod.WriteFile "/machines/#Mill/Custom.cod"
