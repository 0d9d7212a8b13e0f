import './frame/start_location'
import { createApp } from 'vue'
import { ElMessage, ElNotification } from 'element-plus'
import * as icons from '@element-plus/icons-vue'
import 'element-plus/theme-chalk/base.css'
import './style/global.css'
import './style/scrollbar.css'
import './style/kit.css'
import App from './App.vue'
import { router, startNavigation } from './router'
import { startFlags } from './frame/flags'
import { startNotices } from './frame/notices'
import { trackWindowFocus } from './style/window_focus'

// No context menu anywhere in the window, text fields included.
document.addEventListener('contextmenu', (e) => e.preventDefault())

trackWindowFocus()
startFlags()
startNotices()
startNavigation()

const app = createApp(App)
app.use(router)
// The toast and the notification take their app context (and so the icons below) from here.
app.use(ElMessage)
app.use(ElNotification)
// Any kit icon can be named by its name alone, as the update notice does.
for (const [name, component] of Object.entries(icons)) app.component(name, component)
app.mount('#app')
