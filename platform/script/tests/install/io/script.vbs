ini.SetSourceINIFile "/machines/#Mill/Options/IO.mop"
Const kFirstUser = 0
Dim inputs, outputs, parts, n
inputs = Array("CycleStart:DIGITAL:7", "CycleStop:DIGITAL:8", "DoorOpen:LOGICAL:TRUE", "User0:LITERAL:&H40")
For Each entry In inputs
  parts = Split(entry, ":")
  tvx.MapInput parts(0), parts(1), parts(2)
Next
outputs = Array("Coolant", "WorkLight", "Vise")
n = 10
For Each o In outputs
  tvx.MapOutput o, "DIGITAL", CStr(n)
  n = n + 1
Next
tvx.AddInput kFirstUser, "Door switch", "DoorOpen", 1, "Door open", "Door closed", False, True
tvx.AddOutput 0, "Coolant pump", "Coolant", 2, "", "", False, False, True, ""
tvx.SetInputActiveLow "3,5", True
Select Case UCase(Options.Platform)
  Case "MILLX", "MILLXL"
    ini.Section = "Platform"
    ini.SetValue "Family", "Mill"
  Case Else
    ini.Section = "Platform"
    ini.SetValue "Family", "Other"
End Select
if tvx.AxesDefined > 0 then tvx.RenderConfiguration ini
CustomCod.WriteFile "/machines/#Mill/Custom.cod"
