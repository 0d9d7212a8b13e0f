import { createApp } from 'vue'
import App from './App.vue'

// No context menu anywhere in the window, text fields included.
document.addEventListener('contextmenu', (e) => e.preventDefault())

createApp(App).mount('#app')
