ini.SetSourceINIFile "/machines/#Mill/Mill.bmc"
' Three linear axes; Z homes to its negative end.
Dim ids, strokes, i, r
ids = Split("X,Y,Z", ",")
strokes = Array(10, 8, 4.5)
For i = 0 To UBound(ids)
  r = tvx.AddAxis(i, ids(i), strokes(i), -0.1, i = 2)
  If r <> -1 Then Err.Raise vbObjectError + 1, "axes", "AddAxis failed for " & ids(i)
  tvx.ConfigureAxis i, i, 8000, 12, 0.5, 40, 0, 0, _
                    1000, 15, 15, 2000, 0, 1
Next
' Z carries the spindle head: stiffer loop.
Set z = tvx.GetTVXAxis(2)
z.KP = z.KP * 1.5 + 2
ini.AddValue "Settings", "AxisCount", tvx.AxesDefined
if tvx.AxesDefined > 0 then tvx.RenderConfiguration ini
CustomCod.WriteFile "/machines/#Mill/Custom.cod"
