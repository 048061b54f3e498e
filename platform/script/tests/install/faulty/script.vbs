ini.SetSourceINIFile "/machines/#Mill/Options/Spindle.mop"
ini.Section = "Spindle"
ini.SetValue "MaxRPM", 10000
tvx.MapOutput "SpindleOn", "PWM", "1"
ini.SetValue "NeverWritten", 1
if tvx.AxesDefined > 0 then tvx.RenderConfiguration ini
CustomCod.WriteFile "/machines/#Mill/Custom.cod"
